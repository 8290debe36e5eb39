import { bootstrap } from './app/bootstrap';
import './styles.css';

void bootstrap();
